const { sequelize } = require('./db');

const Order = sequelize.define('Order', { total: 'DECIMAL' });
module.exports = { Order };

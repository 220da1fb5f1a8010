const { sequelize } = require('./db');

const User = sequelize.define('User', { email: 'STRING' });
module.exports = { User };

const { DataTypes } = require('sequelize');
const sequelize = require('../db');

const Order = sequelize.define('Order', {
  total: DataTypes.DECIMAL,
  customerEmail: DataTypes.STRING,
});

module.exports = Order;

const { Sequelize, DataTypes } = require('sequelize');

const sequelize = new Sequelize('postgres://shop:s3cret@db.internal:5432/shop?sslmode=require');

const Order = sequelize.define('Order', {
  total: DataTypes.DECIMAL,
  customerEmail: DataTypes.STRING,
});

module.exports = { Order, sequelize };

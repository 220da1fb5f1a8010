const { Sequelize, DataTypes } = require('sequelize');

const sequelize = new Sequelize('postgres://shop@db.internal:5432/shop');

const Order = sequelize.define('Order', {
  id: { type: DataTypes.UUID, primaryKey: true },
  total: DataTypes.DECIMAL,
  customerEmail: DataTypes.STRING,
});

module.exports = { Order, sequelize };

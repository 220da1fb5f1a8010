const { Sequelize } = require('sequelize');

const sequelize = new Sequelize('postgres://shop@db.internal:5432/shop');

module.exports = sequelize;

const { Sequelize } = require('sequelize');

const sequelize = new Sequelize('postgres://db.example.com/shop');
module.exports = { sequelize };

const express = require('express');
const Order = require('./models/order');

const app = express();

app.get('/orders', async (req, res) => {
  const orders = await Order.findAll({ where: { customerEmail: req.query.email } });
  res.json(orders);
});

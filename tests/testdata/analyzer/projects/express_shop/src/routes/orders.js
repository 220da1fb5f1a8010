const express = require('express');
const Order = require('../models/order');
const payments = require('../services/payments');

const router = express.Router();

router.get('/', async (req, res) => {
  const orders = await Order.findAll({ where: { customerEmail: req.query.email } });
  res.json(orders);
});

router.post('/', async (req, res) => {
  const order = await Order.create({ total: req.body.total, customerEmail: req.body.email });
  await payments.charge(order.total, req.body.card);
  res.status(201).json(order);
});

module.exports = router;

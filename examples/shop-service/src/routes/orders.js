const express = require('express');
const axios = require('axios');
const redis = require('redis');
const Stripe = require('stripe');
const uuid = require('uuid');
const { Order } = require('../models/order');

const router = express.Router();
const cache = redis.createClient({ url: 'redis://cache.internal:6379' });
const stripe = Stripe(process.env.STRIPE_KEY);

router.get('/:id', async (req, res) => {
  const cached = await cache.get(req.params.id);
  if (cached) {
    return res.json(JSON.parse(cached));
  }
  const order = await Order.findByPk(req.params.id);
  res.json(order);
});

router.post('/', async (req, res) => {
  const orderId = uuid.v4();
  const order = await Order.create({
    id: orderId,
    total: req.body.total,
    customerEmail: req.body.email,
  });
  await stripe.paymentIntents.create({ amount: req.body.total, currency: 'eur' });
  await axios.post('https://shipping.example.com/v1/shipments', { orderId: order.id });
  res.status(201).json(order);
});

module.exports = router;

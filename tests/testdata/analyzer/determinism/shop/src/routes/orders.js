const axios = require('axios');
const { router } = require('./router');
const { Order } = require('../models/order');

function health(req, res) {
  res.send('ok');
}

router.post('/orders', (req, res) => axios.post('https://payments.example.com/charge', Order.build(req.body)));
router.get('/health', health);

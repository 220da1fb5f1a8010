const axios = require('axios');
const { money } = require('./money');

function forward(event) {
  return axios.post('https://payments.example.com/paypal', { total: money(event.amount) });
}
module.exports = { forward };

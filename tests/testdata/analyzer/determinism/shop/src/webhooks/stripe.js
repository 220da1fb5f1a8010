const axios = require('axios');
const { money } = require('./money');

function forward(event) {
  return axios.post('https://payments.example.com/stripe', { total: money(event.amount) });
}
module.exports = { forward };

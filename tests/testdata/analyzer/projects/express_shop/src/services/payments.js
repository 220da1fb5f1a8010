const axios = require('axios');

async function charge(amount, card) {
  return axios.post('https://api.payments.example.com/v1/charges', { amount, card });
}

module.exports = { charge };

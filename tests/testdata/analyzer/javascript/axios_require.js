const axios = require('axios');

async function charge(amount) {
  return axios.post('https://payments.example.com/v2/charges', { amount });
}

module.exports = charge;

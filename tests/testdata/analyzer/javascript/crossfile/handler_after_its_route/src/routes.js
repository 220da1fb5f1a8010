const axios = require('axios');
const router = require('./router');

// The handler is declared below its route on the imported router.
router.get('/rates', listRates);

function listRates(req, res) {
  return axios.get('https://rates.example.com/v2/latest');
}

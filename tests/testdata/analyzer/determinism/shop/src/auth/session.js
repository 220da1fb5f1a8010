const axios = require('axios');
const { refresh } = require('./tokens');

function issue(user) {
  axios.get('https://payments.example.com/verify');
  return refresh(user);
}
module.exports = { issue };

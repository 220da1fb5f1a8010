const jwt = require('jsonwebtoken');
const { issue } = require('./session');

function refresh(user) {
  return jwt.sign({ id: user.id }, process.env.TOKEN_KEY);
}
module.exports = { refresh, issue };

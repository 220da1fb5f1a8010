const uuid = require('uuid');

function logRequest(req, res, next) {
  req.id = uuid.v4();
  next();
}

module.exports = { logRequest };

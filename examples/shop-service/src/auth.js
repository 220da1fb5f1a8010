const crypto = require('crypto');

const SESSION_HASH = 'sha256';

function checkSession(token) {
  const digest = crypto.createHash(SESSION_HASH).update(token).digest('hex');
  return { valid: digest.length === 64 };
}

module.exports = { checkSession };

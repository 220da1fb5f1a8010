class Mailer {
  send(to, body) {
    return deliver(to, body);
  }
}

function deliver(to, body) {
  return { to, body };
}

module.exports = Mailer;
module.exports.deliver = deliver;

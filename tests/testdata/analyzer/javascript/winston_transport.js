const Transport = require('winston-transport');

class SyslogTransport extends Transport {
  log(info, callback) {
    callback();
  }
}

const syslog = new SyslogTransport({ host: 'syslog.example.com', port: 514 });
const tcp = new TCPTransport(tcpOptions);

module.exports = { syslog, tcp };

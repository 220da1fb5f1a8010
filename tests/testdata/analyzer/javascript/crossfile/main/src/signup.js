import Mailer from './lib/mailer';
import { formatName, isoDate as stamp } from './lib/format';

export class Signup {
  constructor() {
    this.mailer = new Mailer();
  }

  welcome(user) {
    const body = formatName(user) + ' joined on ' + stamp(new Date());
    return this.mailer.send(user.email, body);
  }
}

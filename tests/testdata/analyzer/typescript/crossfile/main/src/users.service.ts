import { MailService } from './mail.service';

export class UsersService {
  private readonly sender = 'noreply@example.com';

  constructor(private readonly mail: MailService) {}

  invite(email: string) {
    return this.mail.send(email, `Welcome from ${this.sender}`);
  }
}

export class MailService {
  send(to: string, body: string) {
    return { to, body };
  }
}

import smtplib


def send(to):
    server = smtplib.SMTP("mail.internal")
    return server.sendmail("noreply@example.com", to, "Welcome")

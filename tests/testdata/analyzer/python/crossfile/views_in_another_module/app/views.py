from flask import request
from app import app
from mailer import send


@app.route('/signup', methods=['POST'])
def signup():
    send(request.form['email'])
    return 'ok'

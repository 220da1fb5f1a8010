import requests
from flask import Flask

app = Flask(__name__)


@app.route("/report")
def report():
    return requests.get("https://payments.example.com/report").text

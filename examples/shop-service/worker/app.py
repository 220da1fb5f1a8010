import json

import boto3
import requests
from flask import Flask, request

from storage import save_report

app = Flask(__name__)
s3 = boto3.client("s3")
queue = boto3.resource("sqs").Queue("orders")


@app.route("/reports", methods=["POST"])
def create_report():
    payload = request.get_json()
    rates = requests.get("https://rates.example.com/latest?base=EUR")
    report = {"orders": payload["orders"], "rates": rates.json()}
    save_report(report)
    s3.put_object(Bucket="shop-reports", Key="latest.json", Body=json.dumps(report))
    return report


@app.route("/reports/<report_id>", methods=["GET"])
def get_report(report_id):
    with open("reports/" + report_id + ".json") as f:
        return json.load(f)


if __name__ == "__main__":
    app.run(port=5000)

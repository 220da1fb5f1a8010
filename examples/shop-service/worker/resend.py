import json

import requests

from storage import load_report


def main():
    report_id = input("Report id to resend: ")
    report = load_report(report_id)
    requests.post("https://partners.example.com/reports", data=json.dumps(report))


if __name__ == "__main__":
    main()

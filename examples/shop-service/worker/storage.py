import json


def save_report(report):
    with open("reports/latest.json", "w") as f:
        json.dump(report, f)

import json


def save_report(report):
    with open("reports/latest.json", "w") as f:
        json.dump(report, f)


def load_report(report_id):
    with open("reports/" + report_id + ".json") as f:
        return json.load(f)

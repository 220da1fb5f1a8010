import json


def load(path):
    with open(path) as f:
        return json.load(f)


def store(path, data):
    with open(path, "w") as f:
        json.dump(data, f)


name = input("Your name: ")
store("greeting.json", {"name": name})

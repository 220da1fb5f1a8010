from flask import Flask, request, jsonify
from functools import wraps

app = Flask(__name__)


def login_required(view):
    @wraps(view)
    def wrapped(*args, **kwargs):
        return view(*args, **kwargs)
    return wrapped


@app.route("/")
def index():
    return "Hello"


@app.route("/login", methods=["GET", "POST"])
def login():
    user = request.form["user"]
    with open("logins.txt", "a") as log:
        log.write(user)
    return jsonify(ok=True)


@app.route("/profile")
@login_required
def profile():
    return open("profile.txt").read()


def health():
    return "up"


app.add_url_rule("/health", view_func=health)

from billing import charge
import billing
import requests


class Shop:
    def buy(self):
        charge(1)
        billing.refund(2)
        billing.total(3)
        requests.post("https://payments.example.com/charge")

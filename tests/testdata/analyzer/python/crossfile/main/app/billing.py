def charge(amount):
    return amount


class Invoice:
    def total(self):
        return 0

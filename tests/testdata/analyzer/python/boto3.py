import boto3

s3 = boto3.client("s3")
dynamodb = boto3.resource("dynamodb")
sqs = boto3.client("sqs")


def upload(path, bucket):
    s3.upload_file(path, bucket, "backup")


def save(item):
    table = dynamodb.Table("orders")
    table.put_item(Item=item)


def notify(body):
    sqs.send_message(QueueUrl="orders", MessageBody=body)

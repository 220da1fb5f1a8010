from django.urls import path, re_path
from django.conf.urls import url
from rest_framework.routers import DefaultRouter
from . import views

router = DefaultRouter()
router.register(r"articles", ArticleViewSet)

urlpatterns = [
    path("", views.index),
    path("articles/<int:pk>/", views.article_detail),
    re_path(r"^archive/(?P<year>[0-9]{4})/$", views.archive),
    url(r"^legacy/$", views.legacy),
]

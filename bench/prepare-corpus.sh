#!/usr/bin/env bash
# Prepares the benchmark corpora in bench/corpus: real code nobody here wrote.
#   js/: the sources of several large npm packages (npm pack, no scripts run)
#   py/: the .py files of large pure-Python Debian packages: web frameworks,
#        an ORM, task queues, HTTP and SSH clients, a cloud SDK and an
#        automation tool (about 25 MB)
# A corpus part already present is kept, so a second run downloads nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/corpus"
mkdir -p "$corpus/js" "$corpus/py" "$corpus/.download"
cd "$corpus/.download"

js_packages=(webpack@5.89.0 rxjs@7.8.1 lodash@4.17.21 date-fns@3.0.6 eslint@8.56.0)
for spec in "${js_packages[@]}"; do
  name="${spec%@*}"
  if [ ! -d "$corpus/js/$name" ]; then
    tarball="$(npm pack --silent --ignore-scripts "$spec")"
    mkdir -p "$corpus/js/$name"
    tar -xzf "$tarball" -C "$corpus/js/$name" --strip-components=1
  fi
done

# Debian package, then the top-level modules of dist-packages it contributes.
py_packages=(
  "python3-django django"
  "python3-djangorestframework rest_framework"
  "python3-flask flask"
  "python3-werkzeug werkzeug"
  "python3-jinja2 jinja2"
  "python3-tornado tornado"
  "python3-sqlalchemy sqlalchemy"
  "python3-celery celery"
  "python3-kombu kombu"
  "python3-requests requests"
  "python3-paramiko paramiko"
  "python3-boto3 boto3"
  "python3-sentry-sdk sentry_sdk"
  "ansible-core ansible ansible_test"
)
for entry in "${py_packages[@]}"; do
  read -r package modules <<<"$entry"
  [ -d "$corpus/py/${modules%% *}" ] && continue
  if ! ls "${package}"_*.deb >/dev/null 2>&1; then
    apt-get download "$package" >/dev/null 2>&1 ||
      (apt-get update >/dev/null && apt-get download "$package" >/dev/null)
  fi
  rm -rf extract && mkdir extract
  dpkg-deb -x "${package}"_*.deb extract
  # shellcheck disable=SC2086 # the module names are words
  (cd extract/usr/lib/python3/dist-packages && find $modules -name '*.py' -print0 | tar --null -cf - -T -) |
    tar -xf - -C "$corpus/py"
  rm -rf extract
done

count() { find "$1/" -type f -name "$2" | wc -l; }
echo "JavaScript files: $(count "$corpus/js" '*.js'), $(du -sh "$corpus/js/" | cut -f1)"
echo "Python files: $(count "$corpus/py" '*.py'), $(du -sh "$corpus/py/" | cut -f1)"

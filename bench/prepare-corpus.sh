#!/usr/bin/env bash
# Prepares the benchmark corpora in bench/corpus: real code nobody here wrote.
#   js/: the sources of several large npm packages (npm pack, no scripts run)
#   py/: the .py files of large pure-Python Debian packages: web frameworks,
#        an ORM, task queues, HTTP and SSH clients, a cloud SDK and an
#        automation tool (about 25 MB)
#   jstree/: a project's own tree with its many small test files, as a
#        published package does not ship it: webpack's repository (about
#        5,700 .js files, 6 MB), the upstream tarball of Debian's source
#        package node-webpack
#   jstree6/: six copies of jstree/ in one tree (hard links)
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

# The machine's Debian mirror and release ("URI SUITE"), from apt's indices.
debian_mirror() {
  # shellcheck disable=SC2016 # apt's format fields, not the shell's
  apt-get indextargets --format '$(SITE) $(RELEASE)' 'Created-By: Packages' 'Label: Debian' |
    grep -v -- '-[a-z]*$' | head -n1
}

# Downloads the files of a Debian source package into the working directory,
# from the machine's Debian mirror, with apt's source indices kept apart in
# apt/ (the machine's apt configuration stays as it is).
source_package() {
  local mirror
  mirror="$(debian_mirror)"
  [ -n "$mirror" ] || { apt-get update >/dev/null && mirror="$(debian_mirror)"; }
  rm -rf apt && mkdir -p apt/lists/partial apt/parts
  echo "deb-src $mirror main" >apt/sources.list
  local options=(-o "Dir::Etc::SourceList=$PWD/apt/sources.list"
    -o "Dir::Etc::SourceParts=$PWD/apt/parts" -o "Dir::State::Lists=$PWD/apt/lists"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  apt-get "${options[@]}" update >/dev/null
  apt-get "${options[@]}" source --download-only "$1" >/dev/null
  rm -rf apt
}

if [ ! -d "$corpus/jstree/webpack" ]; then
  ls node-webpack_*.orig.tar.* >/dev/null 2>&1 || source_package node-webpack
  rm -rf "$corpus/jstree" "$corpus/jstree6"
  mkdir -p "$corpus/jstree/webpack"
  tar -xf node-webpack_*.orig.tar.* -C "$corpus/jstree/webpack" --strip-components=1
fi
if [ ! -d "$corpus/jstree6/6" ]; then
  rm -rf "$corpus/jstree6"
  mkdir -p "$corpus/jstree6"
  for copy in 1 2 3 4 5 6; do cp -al "$corpus/jstree" "$corpus/jstree6/$copy"; done
fi

count() { find "$1/" -type f -name "$2" | wc -l; }
echo "JavaScript files: $(count "$corpus/js" '*.js'), $(du -sh "$corpus/js/" | cut -f1)"
echo "Python files: $(count "$corpus/py" '*.py'), $(du -sh "$corpus/py/" | cut -f1)"
echo "JavaScript files of a project tree: $(count "$corpus/jstree" '*.js'), $(du -sh "$corpus/jstree/" | cut -f1)"

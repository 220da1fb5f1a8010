#!/usr/bin/env bash
# Prepares the benchmark corpora in bench/corpus: real code nobody here wrote.
#   js/: the sources of several large npm packages (npm pack, no scripts run)
#   py/: the .py files of Debian's python3-django package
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

if [ ! -d "$corpus/py/django" ]; then
  if ! ls python3-django_*.deb >/dev/null 2>&1; then
    apt-get download python3-django >/dev/null 2>&1 || (apt-get update >/dev/null && apt-get download python3-django)
  fi
  rm -rf extract && mkdir extract
  dpkg-deb -x python3-django_*.deb extract
  mkdir -p "$corpus/py/django"
  (cd extract/usr/lib/python3/dist-packages && find django -name '*.py' -print0 | tar --null -cf - -T -) |
    tar -xf - -C "$corpus/py"
fi

echo "JavaScript files: $(find "$corpus/js" -name '*.js' | wc -l), $(du -sh "$corpus/js" | cut -f1)"
echo "Python files: $(find "$corpus/py" -name '*.py' | wc -l), $(du -sh "$corpus/py" | cut -f1)"

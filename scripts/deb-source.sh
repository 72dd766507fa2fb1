# Debian source packages for the dependency scripts (sourced by scripts/build-deps-*.sh, which
# set $src, the folder the sources are unpacked in).
#
# A source is unpacked once per Debian version: when apt serves a newer version of it (a
# security update), the old one is removed and the new one unpacked, and the library built
# from it is built again. What a library was built from is recorded beside it in
# <prefix>/sources/: <name>.version (the Debian source version) and <name>.copyright (the
# package's debian/copyright), which the bill of materials and the notices file are made from.

# The version of source package $1 that apt would fetch now (no epoch, as in the .dsc name).
deb_source_served() {
  local name=$1 line
  # (Run outside $src: apt does not print what is already downloaded there.)
  line=$(cd / && apt-get source --print-uris -qq "$name" 2>/dev/null | awk '{print $2}' | grep -E "^${name}_.*\.dsc$") || {
    echo "error: apt knows no source package '$name'; run scripts/setup.sh (it adds the deb-src entry)" >&2
    return 1
  }
  line=${line#"${name}_"}
  echo "${line%.dsc}"
}

# The Debian version of the unpacked source folder $1.
deb_source_version() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version
}

# Unpacks the version of source package $1 that apt serves (once), prints its folder.
deb_source_fetch() {
  local name=$1 served dir
  served=$(deb_source_served "$name") || return 1
  dir=$(find "$src" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  if [ -n "$dir" ] && [ "$(deb_source_version "$dir" | sed 's/^[0-9]*://')" != "$served" ]; then
    echo "== $name: Debian serves $served, replacing $(basename "$dir") ($(deb_source_version "$dir"))" >&2
    rm -rf "$dir" "$src/${name}_"*
    dir=
  fi
  if [ -z "$dir" ]; then
    (cd "$src" && apt-get source -qq "$name" >/dev/null 2>&1) || {
      echo "error: 'apt-get source $name' failed; run scripts/setup.sh (it adds the deb-src entry)" >&2
      return 1
    }
    dir=$(find "$src" -maxdepth 1 -type d -name "$name-*" | head -n 1)
  fi
  echo "$dir"
}

# True when the library of source package $1 in prefix $2 was built from the version apt
# serves now. A build from before versions were recorded counts as built from the folder
# unpacked now (the only one there ever was), and gets its record.
deb_source_current() {
  local name=$1 prefix=$2 served recorded dir
  served=$(deb_source_served "$name") || return 1
  if [ ! -f "$prefix/sources/$name.version" ]; then
    dir=$(find "$src" -maxdepth 1 -type d -name "$name-*" | head -n 1)
    [ -n "$dir" ] || return 1
    deb_source_record "$name" "$dir" "$prefix"
  fi
  recorded=$(sed 's/^[0-9]*://' "$prefix/sources/$name.version")
  [ "$recorded" = "$served" ]
}

# Records that the library of source package $1 in prefix $3 is built from folder $2.
deb_source_record() {
  local name=$1 dir=$2 prefix=$3
  mkdir -p "$prefix/sources"
  deb_source_version "$dir" >"$prefix/sources/$name.version"
  cp "$dir/debian/copyright" "$prefix/sources/$name.copyright"
}

# Debian source packages for the dependency scripts (sourced by scripts/build-deps-*.sh, which
# set $src, the folder the sources are unpacked in).
#
# A source is unpacked once per Debian version: when apt serves a newer version of it (a
# security update), the old one is removed and the new one unpacked, and the library built
# from it is built again. What a library was built from is recorded beside it in
# <prefix>/sources/: <name>.version (the Debian source version) and <name>.copyright (the
# package's debian/copyright), which the bill of materials and the notices file are made from.

# A source package may come from another Debian release than the machine's own (curl from
# Debian 13, see deb_source_choose_curl): deb_source_release[<name>]=<codename> takes it from a
# private apt configuration for that release under $src/apt-<codename>/ (its own source list,
# derived from the machine's Debian entries, and its own package lists), so that no other
# source package moves to that release: apt fetches the highest version over all its deb-src
# entries. Of the versions that release lists, the newest that can be downloaded is built; a
# newer one that the mirror does not have yet is named in a warning (a security update that is
# pending) and looked for again when the lists are refreshed (daily).
declare -A deb_source_release=()
declare -A deb_source_chosen=()
deb_apt_etc=/etc/apt                      # the machine's apt entries
deb_apt_helper=/usr/lib/apt/apt-helper    # downloads one file, checked against the lists' hash

# apt-get or apt-cache ($3...) with the private configuration of release $1.
deb_apt_release() {
  local dir=$src/apt-$1 tool=$2
  shift 2
  "$tool" -o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$dir/sources" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" "$@"
}

# apt-get or apt-cache ($2...) for source package $1: the machine's own configuration, or its
# release's private one.
deb_apt() {
  local name=$1
  shift
  if [ -n "${deb_source_release[$name]:-}" ]; then
    deb_apt_release "${deb_source_release[$name]}" "$@"
  else
    "$@"
  fi
}

# The machine's Debian entries (deb or deb-src, one-line or deb822 form) as one-line deb-src
# entries of release $1: the suites <machine's codename> and <codename>-security become
# <release> and <release>-security; other suites (updates, backports) and archives are left out.
deb_release_sources() {
  local release=$1 own f
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$own" ] || return 0
  {
    for f in "$deb_apt_etc"/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v own="$own" -v rel="$release" '
        function flush(  i, n, u, s) {
          if (types ~ /(^| )deb(-src)?( |$)/) {
            n = split(uris, u, " ")
            for (i = 1; i <= n; i++)
              for (j = 1; j <= ns; j++)
                printf "deb-src%s %s %s main\n", (signed == "" ? "" : " [signed-by=" signed "]"), u[i], s2[j]
          }
          types = uris = signed = ""; ns = 0
        }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types) }
        /^URIs:/ { uris = $0; sub(/^URIs:[ \t]*/, "", uris) }
        /^Signed-By:/ { signed = $0; sub(/^Signed-By:[ \t]*/, "", signed) }
        /^Suites:/ { for (i = 2; i <= NF; i++) {
            if ($i == own) s2[++ns] = rel
            else if ($i == own "-security") s2[++ns] = rel "-security" } }
        END { flush() }' "$f"
    done
    for f in "$deb_apt_etc"/sources.list "$deb_apt_etc"/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk -v own="$own" -v rel="$release" '
        $1 == "deb" || $1 == "deb-src" {
          i = 2; opts = ""
          if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
          suite = $(i + 1)
          if (suite == own) suite = rel
          else if (suite == own "-security") suite = rel "-security"
          else next
          printf "deb-src%s %s %s main\n", opts, $i, suite
        }' "$f"
    done
  } | sort -u
}

# Makes the private package lists of release $1 current: fetched when missing, when the
# entries changed, or once a day. A failed refresh with lists already there is a warning.
deb_release_lists() {
  local release=$1 dir=$src/apt-$release entries
  mkdir -p "$dir/sources" "$dir/lists/partial" "$dir/cache"
  entries=$(deb_release_sources "$release") || entries=
  if [ -z "$entries" ]; then
    echo "error: no Debian entry in $deb_apt_etc/sources.list or $deb_apt_etc/sources.list.d/ to take Debian's $release sources from" >&2
    return 1
  fi
  if [ "$entries" != "$(cat "$dir/sources/debian.list" 2>/dev/null)" ]; then
    printf '%s\n' "$entries" >"$dir/sources/debian.list"
    rm -f "$dir/updated"
  fi
  if [ -f "$dir/updated" ] && [ -z "$(find "$dir/updated" -mmin +1440)" ]; then
    return 0
  fi
  local out
  if out=$(deb_apt_release "$release" apt-get update -qq 2>&1) && ! grep -q '^[EW]:' <<<"$out"; then
    touch "$dir/updated"
    rm -f "$dir"/*.chosen
    return 0
  fi
  printf '%s\n' "$out" >&2
  if ls "$dir/lists/"*Sources* >/dev/null 2>&1; then
    echo "warning: could not refresh the package lists of Debian $release (above); using those of $(date -u -r "$dir/lists" '+%Y-%m-%d %H:%M UTC')" >&2
    return 0
  fi
  echo "error: could not fetch the package lists of Debian $release (above); check the network and apt's entries, or build from the machine's own Debian release (for curl: VC_CURL_SOURCE=debian12)" >&2
  return 1
}

# The version of source package $1 that its release's private lists serve: the newest listed
# version whose .dsc downloads (checked against the lists' hash). The result is kept in
# $src/apt-<release>/<name>.chosen until the lists are refreshed; a newer listed version that
# could not be downloaded is printed to stderr (once per process that asks first).
deb_release_served() {
  local name=$1 release=${deb_source_release[$1]} dir versions chosen= missing= v
  dir=$src/apt-$release
  deb_release_lists "$release" || return 1
  versions=$(cd / && deb_apt "$name" apt-cache showsrc "$name" 2>/dev/null |
    awk -v n="$name" '/^Package: / { p = ($2 == n) } p && /^Version: / { print $2 }' | sort -u)
  if [ -z "$versions" ]; then
    echo "error: Debian $release lists no source package '$name'" >&2
    return 1
  fi
  # Newest first, by Debian's ordering.
  local sorted=() i
  for v in $versions; do
    i=${#sorted[@]}
    sorted+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[$((i - 1))]}" lt "$v"; do
      sorted[$i]=${sorted[$((i - 1))]}
      i=$((i - 1))
    done
    sorted[$i]=$v
  done
  local record=$dir/$name.chosen key="${sorted[*]}"
  if [ -f "$record" ] && [ "$(sed -n 1p "$record")" = "$key" ]; then
    chosen=$(sed -n 2p "$record")
    missing=$(sed -n 3p "$record")
  else
    local probe
    probe=$(mktemp -d)
    for v in "${sorted[@]}"; do
      local uri file size hash
      read -r uri file size hash < <(cd / && deb_apt "$name" apt-get source --print-uris -qq "$name=$v" 2>/dev/null |
        grep -E "^'[^']*' ${name}_[^ ]*\.dsc ") || true
      uri=${uri#\'}; uri=${uri%\'}
      if [ -n "$uri" ] && "$deb_apt_helper" download-file "$uri" "$probe/$file" "$hash" >/dev/null 2>&1; then
        chosen=${v#*:}
        break
      fi
      missing="$missing ${v#*:}"
    done
    rm -rf "$probe"
    if [ -z "$chosen" ]; then
      echo "error: none of the versions of '$name' that Debian $release lists (${sorted[*]}) can be downloaded; check the network, or build from the machine's own Debian release (for curl: VC_CURL_SOURCE=debian12)" >&2
      return 1
    fi
    printf '%s\n%s\n%s\n' "$key" "$chosen" "${missing# }" >"$record"
  fi
  if [ -n "$missing" ]; then
    echo "warning: Debian $release lists $name ${missing# }, which cannot be downloaded yet; building from $chosen (a security update is pending: run scripts/setup.sh again later)" >&2
  fi
  echo "$chosen"
}

# The version of source package $1 that apt would fetch now (no epoch, as in the .dsc name).
deb_source_served() {
  local name=$1 line
  if [ -n "${deb_source_chosen[$name]:-}" ]; then
    echo "${deb_source_chosen[$name]}"
    return
  fi
  if [ -n "${deb_source_release[$name]:-}" ]; then
    deb_release_served "$name"
    return
  fi
  # (Run outside $src: apt does not print what is already downloaded there.)
  line=$(cd / && apt-get source --print-uris -qq "$name" 2>/dev/null | awk '{print $2}' | grep -E "^${name}_.*\.dsc$") || {
    echo "error: apt knows no source package '$name'; run scripts/setup.sh (it adds the deb-src entry)" >&2
    return 1
  }
  line=${line#"${name}_"}
  echo "${line%.dsc}"
}

# Settles once, for the rest of the calling script, which version of source package $1 is
# served (so that a warning about it is printed once). Call it outside $( ).
deb_source_resolve() {
  local version
  version=$(deb_source_served "$1") || return 1
  deb_source_chosen[$1]=$version
}

# Where the programs' curl comes from: VC_CURL_SOURCE=debian13 (the default) takes Debian 13's
# curl source package with its security updates (private apt configuration, above);
# VC_CURL_SOURCE=debian12 the machine's own Debian 12 deb-src entry (curl 7.88.1), the one the
# other libraries come from.
deb_source_choose_curl() {
  case "${VC_CURL_SOURCE:-debian13}" in
  debian13) deb_source_release[curl]=trixie ;;
  debian12) unset 'deb_source_release[curl]' ;;
  *)
    echo "error: VC_CURL_SOURCE=${VC_CURL_SOURCE} is neither debian13 (the default) nor debian12" >&2
    return 1
    ;;
  esac
}

# The Debian version of the unpacked source folder $1.
deb_source_version() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version
}

# Unpacks the version of source package $1 that apt serves (once), prints its folder. Folders
# of other versions are removed.
deb_source_fetch() {
  local name=$1 served dir= d
  served=$(deb_source_served "$name") || return 1
  while IFS= read -r d; do
    [ -n "$d" ] || continue
    if [ -z "$dir" ] && [ "$(deb_source_version "$d" | sed 's/^[0-9]*://')" = "$served" ]; then
      dir=$d
    else
      echo "== $name: Debian serves $served, replacing $(basename "$d") ($(deb_source_version "$d"))" >&2
      rm -rf "$d" "$src/${name}_"*
    fi
  done < <(find "$src" -maxdepth 1 -type d -name "$name-*")
  if [ -z "$dir" ]; then
    local what=$name
    [ -z "${deb_source_release[$name]:-}" ] || what=$name=$served
    (cd "$src" && deb_apt "$name" apt-get source -qq "$what" >/dev/null 2>&1) || {
      if [ -n "${deb_source_release[$name]:-}" ]; then
        echo "error: 'apt-get source $what' from Debian ${deb_source_release[$name]} failed; check the network (scripts/deb-source.sh)" >&2
      else
        echo "error: 'apt-get source $name' failed; run scripts/setup.sh (it adds the deb-src entry)" >&2
      fi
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

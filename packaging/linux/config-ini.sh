# config.ini's [global] keys as the package's config and postinst scripts read, check and
# write them (this text is copied into both scripts when the package is built: the config
# script may run before the package is unpacked). Reading follows the programs' own rules
# where they matter here: the last line that gives a key in its section counts; a value is cut
# at the first # or ; (with the blanks before it) unless back-quoted; a value wholly enclosed
# in one pair of " or ' loses the pair.

vc_example_serverURL=http://127.0.0.1:8080
vc_example_clientID=workstation-1

# vc_ini_get FILE KEY: prints the value of KEY in [global]; status 1 when it is not there.
vc_ini_get() {
    awk -v want="$2" '
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
        /^[ \t]*\[/ { name = trim($0); name = substr(name, 2); sub(/\].*/, "", name); insec = (name == "global"); next }
        !insec { next }
        /^[ \t]*[#;]/ { next }
        {
            eq = index($0, "="); colon = index($0, ":")
            if (eq == 0 || (colon > 0 && colon < eq)) eq = colon
            if (eq == 0 || trim(substr($0, 1, eq - 1)) != want) next
            v = trim(substr($0, eq + 1))
            if (substr(v, 1, 1) == "`") {
                rest = substr(v, 2); end = index(rest, "`")
                v = end ? substr(rest, 1, end - 1) : rest
            } else {
                cut = match(v, /[#;]/)
                if (cut) v = trim(substr(v, 1, cut - 1))
                if (length(v) >= 2 && (v ~ /^".*"$/ || v ~ /^\047.*\047$/)) v = substr(v, 2, length(v) - 2)
            }
            value = v; found = 1
        }
        END { if (found) print value; exit !found }' "$1"
}

# vc_ini_written VALUE: the value as config.ini gives it back unchanged: plain, or back-quoted
# when it holds # or ;, begins with a quote or a blank, or ends with a blank or a backslash.
vc_ini_written() {
    case $1 in
    *[#\;]* | [\"\'\ ]* | *' ' | *\\) printf '`%s`' "$1" ;;
    *) printf '%s' "$1" ;;
    esac
}

# vc_ini_set FILE KEY VALUE: prints FILE with KEY in [global] set to VALUE. The last line that
# gives the key (with its continuation lines) is replaced; a missing key is added after the
# last key of the first [global] section (or below its header); a file without that section
# gets it at the end. Every other line stays as it is.
vc_ini_set() {
    vc_line="$2 = $(vc_ini_written "$3")"
    vc_line=${vc_line% }
    awk -v want="$2" -v line="$vc_line" '
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
        function header(s) { s = trim(s); s = substr(s, 2); sub(/\].*/, "", s); return s }
        function keyof(s,   eq, colon) {
            if (s ~ /^[ \t]*[#;]/) return ""
            eq = index(s, "="); colon = index(s, ":")
            if (eq == 0 || (colon > 0 && colon < eq)) eq = colon
            return eq ? trim(substr(s, 1, eq - 1)) : ""
        }
        NR == FNR {
            continued = cont; cont = ($0 ~ /\\[ \t\r]*$/)
            if (continued) { if (infirst) after = FNR; next }
            if ($0 ~ /^[ \t]*\[/) {
                insec = (header($0) == "global"); infirst = insec && !first
                if (infirst) first = after = FNR
                next
            }
            if (insec && keyof($0) == want) last = FNR
            if (infirst && keyof($0) != "") after = FNR
            next
        }
        skipping { if ($0 !~ /\\[ \t\r]*$/) skipping = 0; next }
        FNR == last { print line; if ($0 ~ /\\[ \t\r]*$/) skipping = 1; next }
        { print }
        FNR == after && !last { print line }
        END { if (!first && !last) { print ""; print "[global]"; print line } }' "$1" "$1"
}

# vc_answer_problem KEY VALUE: prints why VALUE cannot be KEY's answer; nothing when it can.
# serverURL and clientID must be given; clientCertificate and clientKey may be empty.
vc_answer_problem() {
    if printf '%s' "$2" | LC_ALL=C grep -q '[[:cntrl:]]'; then
        echo "it contains a control character"; return
    fi
    case $2 in
    *'`'*) echo "it contains a back-quote, which config.ini cannot hold in a value"; return ;;
    *'%('*) echo "it contains %(, which config.ini reads as a reference to another key"; return ;;
    esac
    case $1 in
    serverURL)
        case $2 in
        '') echo "it is empty"; return ;;
        *' '*) echo "it contains a blank"; return ;;
        http://* | https://*) ;;
        *) echo "it must begin with http:// or https://"; return ;;
        esac
        vc_host=${2#*://}
        vc_host=${vc_host%%[/?#]*}
        vc_host=${vc_host##*@}
        case $vc_host in
        '') echo "it names no server after ${2%%://*}://"; return ;;
        \[*\]) ;;
        \[*\]:* | *:*)
            vc_port=${vc_host##*:}
            case $vc_port in
            '' | *[!0-9]*) echo "its port \"$vc_port\" is not a number"; return ;;
            esac
            if [ ${#vc_port} -gt 5 ] || [ "$vc_port" -lt 1 ] || [ "$vc_port" -gt 65535 ]; then
                echo "its port $vc_port is not one from 1 to 65535"; return
            fi
            ;;
        esac
        ;;
    clientID)
        case $2 in
        *[!\ ]*) ;;
        *) echo "it is empty"; return ;;
        esac
        ;;
    clientCertificate | clientKey)
        case $2 in
        '' | /*) ;;
        *) echo "it must be the full path of a file (beginning with /), or empty for none"; return ;;
        esac
        ;;
    esac
}

# vc_pair_problem CERTIFICATE KEY: prints why the two cannot go together; nothing when they can.
vc_pair_problem() {
    if [ -n "$1" ] && [ -z "$2" ]; then
        echo "a client certificate needs its key file (clientKey)"
    elif [ -z "$1" ] && [ -n "$2" ]; then
        echo "a key file (clientKey) needs its client certificate (clientCertificate)"
    fi
}

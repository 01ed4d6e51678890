# The command reference of veltrana-cli as three sources state it: the man
# page source, the README and the program's own --help. Each *_reference
# function prints one line per fact, sorted:
#   COMMAND                 a command
#   COMMAND WORD            a positional argument, or an option of it
#   COMMAND OPTION VALUE    an option's argument (each of a|b|c on its own)
# with "-" as COMMAND for the global options. The program's help names no
# arguments the same way, so program_reference prints only commands and
# option names; names_only turns the others into that form.

# Synopses on standard input, one a line ("sql DB [FORM]... [--dialect
# ansi|sqlserver] [-o FILE]", "--depath DIR"), as facts. A word that
# follows an option inside its brackets is the option's argument.
synopsis_facts() {
  sed -e 's/\.\.\.//g' -e 's/\[/ [ /g' -e 's/\]/ ] /g' | awk '{
    i = 1
    if ($1 ~ /^-/) command = "-"; else { command = $1; print command; i = 2 }
    for (; i <= NF; i++) {
      if ($i == "[" || $i == "]") continue
      if ($i !~ /^-/) { print command " " $i; continue }
      print command " " $i
      if (i < NF && $(i + 1) != "[" && $(i + 1) != "]" && $(i + 1) !~ /^-/) {
        n = split($(i + 1), values, "|")
        for (v = 1; v <= n; v++) print command " " $i " " values[v]
        i++
      }
    }
  }' | sort -u
}

# The man page source: the lines of COMMANDS and OPTIONS that start with
# "*", without the markup.
man_reference() {
  awk '/^# /{ section = $0; next }
       (section == "# COMMANDS" || section == "# OPTIONS") && /^\*/' "$1" |
    sed -e 's/[*_]//g' -e 's/\\//g' | synopsis_facts
}

# The README: the first cell of each row of the command table, and the
# options in backquotes at the start of the items of "Global options:".
readme_reference() {
  {
    awk '/^\| Command \|/{ table = 1; next }
         table && !/^\|/{ table = 0 }
         table && /^\| `/' "$1" |
      sed -e 's/^| `\([^`]*\)`.*/\1/' -e 's/\\|/|/g' | grep -v '^---'
    awk '/^Global options:/{ list = 1; next }
         list && /^[^- ]/{ list = 0 }
         list && /^- `-/' "$1" |
      sed -e 's/ — .*//' | grep -o '`-[^`]*`' | tr -d '`'
  } | synopsis_facts
}

# The program: its commands and every command's options, from --help.
program_reference() {
  local cli=$1 command
  help_options() { sed -n '/^Options:/,/^[A-Z]/p' | grep -o '^  *-[^ ]*' | tr ',' '\n' | tr -d ' ' | grep '^--\|^-[a-z]$'; }
  {
    "$cli" --help | help_options | grep -vx -- '-h' | sed 's/^/- /'
    for command in $("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }'); do
      echo "$command"
      "$cli" "$command" --help | help_options | grep -vx -- '-h\|--help' | sed "s/^/$command /"
    done
  } | sort -u
}

# Facts without argument names and values: commands and option names.
names_only() {
  awk '$1 == "-" && NF == 2 || NF == 1 || NF == 2 && $2 ~ /^-/' | sort -u
}

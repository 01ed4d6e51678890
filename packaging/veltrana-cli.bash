# bash completion for veltrana-cli
# Installed as share/bash-completion/completions/veltrana-cli; works without
# the bash-completion package too (source this file).

_veltrana_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}

  local commands="databases forms inspect sql brl rel translate table-check dictionary diagram convert load"
  local global_options="--depath --table --help --version"
  local dialects="ansi sqlserver postgresql mysql sqlite mssql"
  local name_policies="stored lower snake"
  local cases="upper lower dataease proper"

  # The command is the first word that is neither an option nor the
  # argument of a global option; count the positional arguments after it.
  local command= positional=0 i word db=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ -z "$command" ]; then
      case $word in
        --depath | --table) ((i++)) ;;
        -*) ;;
        *) command=$word ;;
      esac
    else
      case $word in
        --dialect | --case | --eol | --names | --yes-no | --derivations | --if-exists | --schema | --encoding | --table | --depath | --jobs | -o | --data | --file | \
          --into | --mode | --format | --layout | --dates | --century-pivot | --decimal | --orphans | --report-dir) ((i++)) ;;
        -*) ;;
        *)
          ((positional++))
          [ $positional -eq 1 ] && db=$word
          ;;
      esac
    fi
  done

  COMPREPLY=()
  case $prev in
    --depath)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --table | -o | --file | --into | --layout)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --dialect)
      if [ "$command" = dictionary ]; then
        mapfile -t COMPREPLY < <(compgen -W "$dialects" -- "$cur")
      elif [ "$command" = load ]; then
        mapfile -t COMPREPLY < <(compgen -W "postgresql mysql sqlite mssql" -- "$cur")
      elif [ -n "$command" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$dialects" -- "$cur")
      fi
      return
      ;;
    --names)
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "$name_policies" -- "$cur")
      return
      ;;
    --yes-no)
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "bool text" -- "$cur")
      return
      ;;
    --derivations)
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "sql comment" -- "$cur")
      return
      ;;
    --if-exists)
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "fail drop skip" -- "$cur")
      return
      ;;
    --schema)
      return
      ;;
    --encoding)
      # Any code page iconv knows; the usual ones of DataEase texts.
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "cp437 cp850 cp1252 latin1" -- "$cur")
      return
      ;;
    --case)
      [ -n "$command" ] && mapfile -t COMPREPLY < <(compgen -W "$cases" -- "$cur")
      return
      ;;
    --data | --report-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -- "$cur")
      return
      ;;
    --mode)
      mapfile -t COMPREPLY < <(compgen -W "create append replace" -- "$cur")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "auto delimited fixed" -- "$cur")
      return
      ;;
    --dates)
      mapfile -t COMPREPLY < <(compgen -W "MDY DMY YMD" -- "$cur")
      return
      ;;
    --decimal)
      mapfile -t COMPREPLY < <(compgen -W ". ," -- "$cur")
      return
      ;;
    --orphans)
      mapfile -t COMPREPLY < <(compgen -W "null reject" -- "$cur")
      return
      ;;
    --eol | --jobs | --century-pivot)
      return
      ;;
  esac

  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$global_options" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return
  fi

  local options="--help"
  case $command in
    sql) options+=" --dialect --case --names --yes-no --time-columns --derivations --computed-columns --encoding --no-foreign-keys --no-checks --no-comments --if-exists --schema -o" ;;
    dictionary) options+=" --dialect --table --encoding -o" ;;
    diagram) options+=" --encoding -o" ;;
    brl) options+=" --eol -o" ;;
    rel) options+=" -o" ;;
    table-check) options+=" --write" ;;
    convert) options+=" --dialect --names --yes-no --time-columns --derivations --computed-columns --encoding --if-exists --schema --table --depath --jobs --data --into --strict --quiet -o" ;;
    load) options+=" --data --file --into --mode --format --layout --encoding --dates --century-pivot --decimal --orphans --names --yes-no --time-columns --computed-columns --dialect --report-dir --allow-rejects --dry-run --quiet" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  case $command in
    databases)
      if [ $positional -eq 0 ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      fi
      ;;
    forms | inspect | rel | sql | brl | dictionary | diagram | load)
      if [ $positional -eq 0 ]; then
        # DB: a dictionary file or a database directory.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[dD][bB][mM]' -- "$cur")
      elif [ "$command" = sql ] || [ "$command" = brl ] || { [ "$command" = diagram ] && [ $positional -eq 1 ]; }; then
        # FORM: the names of the database's forms, quoted for the shell.
        local name
        while IFS= read -r name; do
          [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
        done < <("${COMP_WORDS[0]}" forms "$db" 2>/dev/null)
      fi
      ;;
    convert)
      # PATH...: dictionary files and directories.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[dD][bB][mM]' -- "$cur")
      ;;
    table-check)
      if [ $positional -eq 0 ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
  esac
}
complete -F _veltrana_cli veltrana-cli

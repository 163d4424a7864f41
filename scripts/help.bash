# Sourced by the project's scripts: asking one for help (--help or -h first)
# never acts, it answers with the comment that opens the script, the lines
# after the first up to the first that is no comment.
script_comment() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
}

# Ends the script with its comment when it is asked for help.
answer_help() {
  case "${1:-}" in
    --help | -h)
      script_comment
      exit 0
      ;;
  esac
}

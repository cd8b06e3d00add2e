# The support e-mail address that a release package carries, for the
# packaging scripts to source: QBD_SUPPORT_EMAIL from the environment, else
# the placeholder that CMakeLists.txt sets as the build's default, with a
# warning on stderr, since a package with the placeholder tells its users to
# write to an address that does not exist.
#   source scripts/support-address.sh
#   address=$(qbd_support_address) || exit 1
#   cmake ... -DQBD_SUPPORT_EMAIL="$address"

qbd_support_placeholder=support@example.invalid

qbd_support_address() {
  local address=${QBD_SUPPORT_EMAIL:-$qbd_support_placeholder}
  # It ends up in a string of the programs' code: an address and nothing else.
  if ! [[ $address =~ ^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$ ]]; then
    echo "ERROR: QBD_SUPPORT_EMAIL='$address' is not an e-mail address" >&2
    return 1
  fi
  if [ "$address" = "$qbd_support_placeholder" ]; then
    echo "WARNING: this package is built with the placeholder support address $qbd_support_placeholder;" \
      "set QBD_SUPPORT_EMAIL=<address> to build it with yours" >&2
  fi
  echo "$address"
}

# Sourced by the FTP servers' start scripts: makes sure the test user exists
# and sets $user and $password.
#
# The test user (default "filovane-ftp", FILOVANE_TEST_FTP_USER overrides) is a
# local account created here when missing: home "/" (vsftpd enters the home
# before local_root), shell /bin/sh (vsftpd's PAM stack demands a shell listed
# in /etc/shells), never listed in /etc/ftpusers. Its password is random, made
# once and kept readable by root only in /var/lib/filovane-tests/ ($pwfile),
# so several instances can run side by side. Needs die() from the caller.
user="${FILOVANE_TEST_FTP_USER:-filovane-ftp}"
secrets=/var/lib/filovane-tests
mkdir -p "$secrets"; chmod 700 "$secrets"
pwfile="$secrets/$user.password"

# User creation and password file under one lock: tests start servers in parallel.
exec 9>"$secrets/.lock"
flock 9
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --no-create-home --home-dir / --shell /bin/sh --user-group "$user" \
    || die "cannot create the test user $user"
  rm -f "$pwfile"
fi
if [ ! -s "$pwfile" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr '+/' 'xy' > "$pwfile")
  echo "$user:$(cat "$pwfile")" | chpasswd || die "cannot set the password of $user"
fi
password="$(cat "$pwfile")"
if [ -f /etc/ftpusers ] && grep -qx "$user" /etc/ftpusers; then
  die "$user is listed in /etc/ftpusers"
fi
flock -u 9
exec 9>&-

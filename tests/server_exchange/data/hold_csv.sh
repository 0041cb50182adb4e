#!/bin/sh
# Stands in for the server's extraction command and leaves a CSV that never arrives: a FIFO that no
# one writes, so the SFTP server's open of it sleeps until someone does. (A FIFO held open without
# writing would not do: the SFTP server fails a read of it at once.) The arguments are the ones the
# tool adds: SAVE_FILE, FTP_DIRECTORY and the request's name.
rm -f "$2/$1" && mkfifo "$2/$1"

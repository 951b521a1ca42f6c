// What the tests need from the runtime under Node on the real file system
// (-sNODERAWFS=1), linked with --js-library.
//
// dup() and dup2(): the library's own versions reopen the file by its path,
// which the standard streams do not have, and close the Node file beneath the
// descriptor being replaced, so GoogleTest's capture of standard output would
// lose the stream for good. Here a copy shares its Node file with the
// original, and the Node file is closed with its last descriptor. Each copy
// keeps its own position.
//
// geteuid(): the library answers 0 whoever runs Node, but the real file
// system checks permissions for Node's own user, so that user's id is given.
mergeInto(LibraryManager.library, {
  $zoeSharedStreams__deps: ['$FS'],
  $zoeSharedStreams: {
    users: {},  // Node file -> number of descriptors on it, when more than one
    closeHooked: false,
    copy: function(old, fd) {
      if (!zoeSharedStreams.closeHooked) {
        zoeSharedStreams.closeHooked = true;
        var close = FS.close;
        FS.close = function(stream) {
          var users = zoeSharedStreams.users;
          var nfd = stream.nfd;
          if (!stream.stream_ops && nfd !== undefined && users[nfd] > 1) {
            if (--users[nfd] == 1) delete users[nfd];
            FS.closeStream(stream.fd);
            return;
          }
          return close(stream);
        };
      }
      var stream = Object.assign({}, old);
      stream.fd = fd;
      FS.streams[fd] = stream;
      if (!old.stream_ops && old.nfd !== undefined) {
        zoeSharedStreams.users[old.nfd] = (zoeSharedStreams.users[old.nfd] || 1) + 1;
      }
      return stream;
    },
  },
  __syscall_geteuid32: function() {
    return process.geteuid();
  },
  __syscall_dup__deps: ['$zoeSharedStreams'],
  __syscall_dup: function(fd) {
    var old = SYSCALLS.getStreamFromFD(fd);
    return zoeSharedStreams.copy(old, FS.nextfd()).fd;
  },
  __syscall_dup3__deps: ['$zoeSharedStreams'],
  __syscall_dup3: function(fd, suggestFD, flags) {
    var old = SYSCALLS.getStreamFromFD(fd);
    if (old.fd === suggestFD) return -{{{ cDefine('EINVAL') }}};
    var replaced = FS.getStream(suggestFD);
    if (replaced) FS.close(replaced);
    return zoeSharedStreams.copy(old, suggestFD).fd;
  },
});

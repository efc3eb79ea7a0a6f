// Every kind of problem d88put says, as --json names it, with the names of
// the values of its line (see ProblemKind); d88put(1) lists them.
#pragma once

#include "tool/d88put/put_log.h"

// The command line.
constexpr ProblemKind kNotAFileName = {"not_a_file_name", "name,-"};
constexpr ProblemKind kTwoFilesForOneCut = {"two_files_for_one_cut", "path,other_path,name"};
constexpr ProblemKind kBadImageNumber = {"bad_image_number", "value"};

// Files that cannot be opened or read: the image, a file to put, the new
// image read back.
constexpr ProblemKind kCannotOpen = {"cannot_open", "file,error"};
constexpr ProblemKind kDanglingLink = {"dangling_link", "file,error"};
constexpr ProblemKind kNotRegular = {"not_regular", "file,-,type"};
constexpr ProblemKind kCannotRead = {"cannot_read", "file,error"};
constexpr ProblemKind kCannotLock = {"cannot_lock", "file,error"};

// The image.
constexpr ProblemKind kNoDiskImage = {"no_disk_image", "image"};
constexpr ProblemKind kNoSuchImage = {"no_such_image", "image,images"};
constexpr ProblemKind kNotADisk = {"not_a_disk", "image,-"};
constexpr ProblemKind kWriteProtected = {"write_protected", "image,byte"};
constexpr ProblemKind kImageWriteProtected = {"write_protected", "image_index,image,byte,offset"};
constexpr ProblemKind kHardLinks = {"hard_links", "image,links"};
constexpr ProblemKind kReadOnly = {"read_only", "image"};
constexpr ProblemKind kReadOnlyToYou = {"read_only_to_you", "image,owner,mode"};
constexpr ProblemKind kOwnedByAnother = {"owned_by_another", "image,owner,user"};
constexpr ProblemKind kOpenElsewhere = {"open_elsewhere", "image,-"};

// The folder --from names.
constexpr ProblemKind kCannotReadFrom = {"cannot_read_from", "folder,error"};
constexpr ProblemKind kNotAFolder = {"not_a_folder", "folder"};

// The files to put.
constexpr ProblemKind kNoFiles = {"no_files", ""};
constexpr ProblemKind kNoFilesIn = {"no_files", "folder"};
constexpr ProblemKind kEmpty = {"empty", "file"};
constexpr ProblemKind kTooLong = {"too_long", "file,size,length"};
constexpr ProblemKind kCutTakesNothing = {"cut_takes_nothing", "file,-,byte,value"};
constexpr ProblemKind kNoPlace = {"no_place", "file,from,to,-,byte,value"};
constexpr ProblemKind kChangesAnotherImage = {
    "changes_another_image",
    "file,byte,-,image,offset,sector[],sector[],sector[],sector[],track,image_index"};
constexpr ProblemKind kTooManySectors = {"too_many_sectors", "file"};
constexpr ProblemKind kWrittenTwice = {"written_twice", "file,offset"};
constexpr ProblemKind kFilesDisagree = {"files_disagree", "file,other_file,offset"};
constexpr ProblemKind kCannotCheck = {"cannot_check", "file,error"};
constexpr ProblemKind kChangedMeanwhile = {"changed_meanwhile", "file"};

// The new image and its replacing the old one.
constexpr ProblemKind kCannotReadBack = {"cannot_read_back", "error,image"};
constexpr ProblemKind kNotGivenBack = {"not_given_back", "file"};
// A replace that stopped at `step`: its line is the one of that step.
constexpr ProblemKind kReplaceStopped = {"replace_stopped", "-,step,image,error"};
constexpr ProblemKind kOpenedForWriting = {"opened_for_writing", "image"};
constexpr ProblemKind kCannotRemove = {"cannot_remove", "file,error"};
constexpr ProblemKind kOwnerNotGiven = {"owner_not_given", "new_image,image,error"};
constexpr ProblemKind kAttributesUnread = {"attributes_unread", "file,error"};
constexpr ProblemKind kAttributeNotGiven = {"attribute_not_given",
                                            "new_image,attribute,image,error"};
constexpr ProblemKind kAttributeNotRemoved = {"attribute_not_removed", "attribute,new_image,error"};
constexpr ProblemKind kModeNotGiven = {"mode_not_given", "new_image,image,error"};
constexpr ProblemKind kOwnerWouldChange = {"owner_would_change", "image,owner,was"};
constexpr ProblemKind kGroupWouldChange = {"group_would_change", "image,group,was"};
constexpr ProblemKind kAttributeWouldGo = {"attribute_would_be_lost", "image,attribute,error"};
constexpr ProblemKind kAttributeWouldCome = {"attribute_would_be_added", "image,attribute,error"};
constexpr ProblemKind kModeWouldChange = {"mode_would_change", "image,mode,was"};

// After the replace.
constexpr ProblemKind kOldImageLeft = {"old_image_left", "image,old_image,error"};
constexpr ProblemKind kOldImageNotClosed = {"old_image_not_closed", "image,error"};
constexpr ProblemKind kNotConfirmed = {"not_confirmed", "image,error"};
constexpr ProblemKind kOpenedMeanwhile = {"opened_meanwhile", "image"};
constexpr ProblemKind kReportUnwritten = {"report_unwritten", "image,error"};

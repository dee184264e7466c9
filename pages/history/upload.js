// Upload: transcribing a chosen audio file.

function wireUploadView() {}

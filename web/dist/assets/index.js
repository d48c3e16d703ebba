// Stand-in for the interface's build output: the interface itself is built
// elsewhere and replaces this folder. It shows that the page was served.
const root = document.getElementById("root");
if (root && !root.hasChildNodes()) {
  const note = document.createElement("p");
  note.className = "mosk-placeholder";
  note.textContent = "Mosk backend is running. The web interface is not part of this build.";
  root.appendChild(note);
}

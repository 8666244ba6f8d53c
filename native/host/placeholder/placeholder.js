// Stand-in for the page until its build is embedded: shows that the host bridge answers.
const status = document.getElementById("status");
if (window.velinorHost) {
  status.textContent = "Janela nativa pronta (" + window.velinorHost.platform + ").";
} else {
  status.textContent = "Sem a ponte nativa.";
}
